// Prints what a desktop shows of an entry in the languages of the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), read by GLib's own reader: one "key<TAB>value" line each for the name, the
// generic name, the comment and the keywords (joined with ";").
#include <gio/gdesktopappinfo.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: desktop_entry_texts <file.desktop>\n", stderr);
    return 2;
  }
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(argv[1]);
  if (info == nullptr) {
    std::fprintf(stderr, "not a desktop entry GLib can read: %s\n", argv[1]);
    return 1;
  }
  auto text = [](const char* value) { return std::string(value ? value : ""); };
  std::string keywords;
  for (const char* const* keyword = g_desktop_app_info_get_keywords(info); keyword && *keyword; ++keyword) {
    keywords += std::string(*keyword) + ";";
  }
  std::printf("name\t%s\n", text(g_app_info_get_name(G_APP_INFO(info))).c_str());
  std::printf("generic_name\t%s\n", text(g_desktop_app_info_get_generic_name(info)).c_str());
  std::printf("comment\t%s\n", text(g_app_info_get_description(G_APP_INFO(info))).c_str());
  std::printf("keywords\t%s\n", keywords.c_str());
  g_object_unref(info);
  return 0;
}

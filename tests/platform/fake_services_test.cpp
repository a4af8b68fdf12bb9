/*
 * Exercises the fakes that stand in for platform services: the single-instance guard, the settings
 * and window-state stores, the process waiter and starter, and notices. Public fields on each fake
 * script its answers, such as a role, a failure flag or outcomes by pid. Each fake also records
 * the calls it got, so the tests check both what it answered and what it saw.
 */
#include "platform/fake/fake_services.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvix::fake {
namespace {

TEST(FakeServices, TheGuardDeliversLaunchesOnlyWhileHeld) {
  FakeSingleInstanceGuard guard;
  std::vector<SecondLaunch> received;
  const SecondLaunch own{{"tarvix"}, "/"};
  // value_or(HandedOver) makes a failed acquire differ from the expected First.
  ASSERT_EQ(guard.acquire(own, [&](SecondLaunch launch) { received.push_back(std::move(launch)); })
                .value_or(GuardRole::HandedOver),
            GuardRole::First);
  const SecondLaunch later{{"tarvix", "a.pdf"}, "/home"};
  EXPECT_TRUE(guard.deliver(later));
  guard.release();
  // After release, deliver answers false and does not call the callback, so `received` holds only
  // the launch sent while held.
  EXPECT_FALSE(guard.deliver(later));
  EXPECT_EQ(received, std::vector<SecondLaunch>{later});
  EXPECT_EQ(guard.acquired_with, std::vector<SecondLaunch>{own});
  EXPECT_EQ(guard.releases, 1);

  FakeSingleInstanceGuard second;
  second.role = GuardRole::HandedOver;
  // The scripted role decides the answer; HandedOver leaves the guard not held, and a scripted
  // error makes acquire fail outright.
  EXPECT_EQ(second.acquire(later, nullptr).value_or(GuardRole::First), GuardRole::HandedOver);
  EXPECT_FALSE(second.held());
  second.acquire_error = GuardError{GuardErrorKind::HandOverFailed, "no answer"};
  EXPECT_FALSE(second.acquire(later, nullptr).ok());
}

TEST(FakeServices, StoresKeepValuesAndRecordRefusedWrites) {
  FakeSettingsStore settings;
  ASSERT_TRUE(settings.set("Langue", "de").ok());
  settings.fail_writes = true;
  // The refused write still counts in `writes` (2 in all), and the stored value stays "de".
  EXPECT_FALSE(settings.set("Langue", "ja").ok());
  EXPECT_EQ(settings.get("Langue"), std::optional<std::string>("de"));
  EXPECT_EQ(settings.writes.size(), 2u);

  FakeWindowStateStore windows;
  const WindowState state{{900, 700}, {3, 4}, true};
  ASSERT_TRUE(windows.save("main", state).ok());
  EXPECT_EQ(windows.restore("main"), state);
  // A key never saved restores as nullopt.
  EXPECT_EQ(windows.restore("other"), std::nullopt);
}

TEST(FakeServices, ProcessesAnswerFromTheScript) {
  FakeProcessWaiter waiter;
  waiter.outcomes[4242] = WaitOutcome::TimedOut;
  EXPECT_EQ(waiter.wait_for(4242, std::chrono::milliseconds(15000)), WaitOutcome::TimedOut);
  // A pid with no scripted outcome answers NotFound; every wait is recorded in order, whatever it
  // answered.
  EXPECT_EQ(waiter.wait_for(17, std::chrono::milliseconds(15000)), WaitOutcome::NotFound);
  ASSERT_EQ(waiter.waits.size(), 2u);
  EXPECT_EQ(waiter.waits[1].pid, 17u);

  FakeProgramStarter starter;
  // An unscripted start answers the id 5000.
  EXPECT_EQ(starter.start("/opt/tarvix/tarvix", {"a.pdf"}).value_or(0u), 5000u);
  starter.fail_start = true;
  EXPECT_FALSE(starter.start("/opt/tarvix/tarvix", {}).ok());
  // Clearing `executable` makes own_executable fail. Both start calls, the refused one included,
  // are in `starts`.
  starter.executable.reset();
  EXPECT_FALSE(starter.own_executable().ok());
  EXPECT_EQ(starter.starts.size(), 2u);
}

TEST(FakeServices, NoticesAreRecordedFromAnyThread) {
  FakeNotices notices;
  std::thread worker([&] { notices.show(NoticeKind::Error, "Tarvix", "depuis un fil"); });
  // Joining before the main thread's call fixes the order, so the worker's notice comes first.
  worker.join();
  notices.show(NoticeKind::Information, "Tarvix", "ici");
  const auto shown = notices.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, NoticeKind::Error);
  EXPECT_EQ(shown[0].text, "depuis un fil");
  EXPECT_EQ(shown[1].title, "Tarvix");
}

}  // namespace
}  // namespace tarvix::fake

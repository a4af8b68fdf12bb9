// Reports the language object the program injected into this page.
const language = window.tarvixLangue;
const report = language
  ? { code: language.code, dir: language.dir, pdfjs: language.pdfjs, frozen: Object.isFrozen(language),
      languages: Array.isArray(language.langues) ? language.langues.length : 0,
      hasTexts: typeof language.textes === 'object' }
  : { missing: true };
await window.__TARVIX__.invoke('switch_mode', { mode: JSON.stringify(report) });

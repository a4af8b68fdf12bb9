// Asks the two discard questions the test answers in the real dialogs, then reports the answers.
const tarvix = window.__TARVIX__;

const answers = [];
answers.push(await tarvix.invoke('confirm_discard_changes', { zones: true, signature: true }));
answers.push(await tarvix.invoke('confirm_discard_changes', { edits: true, zones: null }));
await tarvix.invoke('switch_mode', { mode: JSON.stringify(answers) });

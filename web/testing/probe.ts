// A test-only bundle that end-to-end tests inject into a real page (the shell's
// or the browser's) to drive modules the page does not mount yet. It is built
// apart from the documents and never embedded.
import * as storage from '../storage';
import * as modelCalls from '../chat/model-calls';
import * as providerHosts from '../providers/provider-hosts';
import * as liveModels from '../providers/live-models';
import * as bridge from '../platform/bridge';
import * as storageCommits from '../storage/commit';
import * as quickSave from '../storage/quick-save';
import * as keySealing from '../storage/key-sealing';
import * as keyFields from '../models/key-fields';

declare global {
  interface Window {
    __lqProbe?: unknown;
  }
}

window.__lqProbe = { storage, modelCalls, providerHosts, liveModels, bridge };

// The storage steps the main window binds (commit, quick-chat save), the key sealing and the locked-key test.
Object.assign(window.__lqProbe as object, { storageCommits, quickSave, keySealing, keyFields });

// The chat components and React, loaded on demand with loadChatUi(): React's
// entry reads process.env.NODE_ENV as it loads, which a page does not define,
// so the value is lent for that moment only (the probe is a library build).
async function loadChatUi() {
  const scope = globalThis as { process?: unknown };
  const lent = scope.process === undefined;
  if (lent) scope.process = { env: { NODE_ENV: 'production' } };
  try {
    const [React, { createRoot }, ModelPicker, DictationButton, dispatcher, hostStats, usableModel, dictationText, markdown] = await Promise.all([
      import('react'),
      import('react-dom/client'),
      import('../chat/ModelPicker'),
      import('../chat/DictationButton'),
      import('../providers/dispatcher'),
      import('../providers/host-stats'),
      import('../models/usable-model'),
      import('../providers/dictation-text'),
      import('../ui/markdown'),
    ]);
    return { React, createRoot, ModelPicker: ModelPicker.default, DictationButton: DictationButton.default, dispatcher, hostStats, usableModel, dictationText, markdown };
  } finally {
    if (lent) delete scope.process;
  }
}
Object.assign(window.__lqProbe as object, { loadChatUi });

// A test-only bundle that end-to-end tests inject into a real page (the shell's
// or the browser's) to drive modules the page does not mount yet. It is built
// apart from the documents and never embedded.
import * as storage from '../storage';
import * as modelCalls from '../chat/model-calls';
import * as providerHosts from '../chat/provider-hosts';
import * as liveModels from '../chat/live-models';
import * as bridge from '../platform/bridge';
import * as storageCommits from '../storage/commit';
import * as quickSave from '../storage/quick-save';
import * as keySealing from '../storage/key-sealing';

declare global {
  interface Window {
    __lqProbe?: unknown;
  }
}

window.__lqProbe = { storage, modelCalls, providerHosts, liveModels, bridge };

// The storage steps the main window binds (commit, quick-chat save) and the locked-key test.
Object.assign(window.__lqProbe as object, { storageCommits, quickSave, keySealing });

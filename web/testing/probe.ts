// A test-only bundle that end-to-end tests inject into a real page (the shell's
// or the browser's) to drive modules the page does not mount yet. It is built
// apart from the documents and never embedded.
import * as storage from '../storage';
import * as modelCalls from '../chat/model-calls';
import * as providerHosts from '../chat/provider-hosts';
import * as liveModels from '../chat/live-models';
import * as bridge from '../platform/bridge';

declare global {
  interface Window {
    __lqProbe?: unknown;
  }
}

window.__lqProbe = { storage, modelCalls, providerHosts, liveModels, bridge };

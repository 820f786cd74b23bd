// The Knowledge view of the main window, over its store's library.

import { registeredViews } from '../ui/panels';
import { IconBookOpen } from '../ui/icons';
import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { streamChatCompletion } from '../chat/model-calls';
import type { Settings } from '../storage/settings';
import { createKnowledgeCalls } from './distill';
import { KnowledgePanel } from './KnowledgePanel';
import { createCaptureSession } from './capture-session';
import { deleteKnowledgeDoc, knowledgeList, patchKnowledgeDoc, saveKnowledgeDoc } from './library';

const calls = createKnowledgeCalls(streamChatCompletion);
// One per window: a distillation and its pasted source outlive the view.
const capture = createCaptureSession(calls);

function KnowledgeView({ store, settings }: { store: FrameStore; settings: Settings }) {
  useFrame(store);
  return <KnowledgePanel settings={settings} list={knowledgeList(store)} calls={calls} onSave={(doc) => saveKnowledgeDoc(store, doc)} onPatch={(id, fields) => patchKnowledgeDoc(store, id, fields)} onDelete={(id) => deleteKnowledgeDoc(store, id)} capture={capture} />;
}

export function registerKnowledgeView(): void {
  registeredViews.knowledge = {
    tab: 'Knowledge',
    icon: IconBookOpen, toolsPlace: 7, tabTitle: 'Knowledge Center — paste a transcript, get a document that keeps every claim, its mechanism, and its exact wordings',
    content: ({ store, settings }) => <KnowledgeView store={store} settings={settings} />,
  };
}

// Test support: the artifacts panel over a test store, re-rendered on every
// change as the main window does, with the window's tools made from the store.
import { anvilHostOf } from '../anvil/anvil-host';
import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { modelCalls } from '../chat/test-store';
import { createDocumentTools } from '../chat/artifacts/document-tools';
import { createLibrarian } from '../chat/artifacts/librarian';
import { ArtifactPanelViews } from './ArtifactPanelViews';
import { registerImageWork } from '../images/register';
import type { PanelTools } from '../chat/artifacts/panel-tools';

export const toolsFor = (store: FrameStore, extra: PanelTools = {}): PanelTools => ({
  documents: createDocumentTools(store, { streamChatCompletion: modelCalls.streamChatCompletion }),
  librarian: createLibrarian(store, { streamChatCompletion: modelCalls.streamChatCompletion }),
  ...extra,
});

// The panel shows the chat's images once the image work is registered, as the app does.
registerImageWork();

export function Panel({ store, tools }: { store: FrameStore; tools: PanelTools }) {
  useFrame(store);
  return <ArtifactPanelViews store={store} chat={store.activeChat()} anvil={anvilHostOf(store)} tools={tools} />;
}

/** The lines of a text split for the held-edit and history fixtures. */
export const numbered = (n: number, prefix = 'line') => Array.from({ length: n }, (_, i) => `${prefix} ${i + 1}`);

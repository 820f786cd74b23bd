import { useEffect, useMemo, useState } from 'react';
import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { registeredPanels } from '../ui/panels';
import { isNativeShell } from '../platform/bridge';
import { dataDir } from '../storage';
import type { Conversation } from '../storage/records';
import { acceptedRoot, createChatFolder, nativeFolderFiles } from './chat-folder';
import { createFolderStore } from './folder-store';
import { FilesPanel } from './FilesPanel';

/** The files panel of the selected chat: its folder when it has an acceptable one. */
function ChatFiles({ store, chat }: { store: FrameStore; chat: Conversation }) {
  const state = useFrame(store);
  const native = isNativeShell();
  const [dir, setDir] = useState<string | null>(null);
  useEffect(() => {
    if (native) void dataDir().then(setDir, () => setDir(null));
  }, [native]);
  const root = dir === null ? undefined : acceptedRoot(chat, dir);
  const folder = useMemo(() => (root ? createFolderStore(root, nativeFolderFiles) : undefined), [root]);
  const createFolder = async () => {
    const others = state.conversations.filter((c) => c.id !== chat.id && c.filesRoot).map((c) => c.filesRoot as string);
    const made = await createChatFolder(chat.title, others);
    if (made) await store.patchConversation(chat.id, { filesRoot: made.root });
  };
  return <FilesPanel store={folder} native={native} onCreateFolder={createFolder} />;
}

export function registerFilesPanel(): void {
  registeredPanels.files = {
    title: ({ chat }) => (chat?.filesRoot ? "Files — this chat's own folder on disk" : 'Files — give this chat its own folder on disk'),
    live: ({ chat }) => !!chat?.filesRoot,
    content: ({ store, chat }) => (chat ? <ChatFiles key={chat.id} store={store} chat={chat} /> : null),
  };
}

// Thumbnails of the newest images kept in chats' libraries. A click goes back
// to where the image was made: its chat, in the chat view, with the studio
// open on its prompt.

import type { ReactNode } from 'react';
import type { FrameStore } from '../store/frame-store';
import { useFrame } from '../store/use-frame';
import { chatImageTitle, newestChatImages } from './library-rules';
import { studioHostOf } from './studio-host';
import './images.css';

export function openInStudio(store: FrameStore, chatId: string, prompt: string): void {
  store.switchMainView('dual');
  store.openChat(chatId);
  studioHostOf(store).open(prompt);
}

export function ChatImageStrip({ store, empty }: { store: FrameStore; empty: ReactNode }) {
  const images = newestChatImages(useFrame(store).conversations);
  if (images.length === 0) return <>{empty}</>;
  return (
    <div className="chat-image-strip">
      {images.map((img) => (
        <button key={`${img.chatId}:${img.entry.id}`} type="button" title={chatImageTitle(img)} onClick={() => openInStudio(store, img.chatId, img.entry.prompt)}>
          <img src={img.entry.dataUrl} alt={img.entry.prompt.slice(0, 40)} />
        </button>
      ))}
    </div>
  );
}

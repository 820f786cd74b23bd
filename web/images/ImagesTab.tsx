// The Images tab of the side panel: the chat's image library as tiles, and
// the button that opens the studio.

import type { FrameStore } from '../store/frame-store';
import type { Conversation } from '../storage/records';
import { libraryOf, tileDownloadName, tileSizeText, withoutEntry } from './library-rules';
import { studioHostOf } from './studio-host';
import './images.css';

function download(name: string, dataUrl: string): void {
  const a = document.createElement('a');
  a.href = dataUrl;
  a.download = name;
  a.click();
}

export function ImagesTab({ store, chat }: { store: FrameStore; chat: Conversation | undefined }) {
  const entries = libraryOf(chat);
  const studio = studioHostOf(store);
  return (
    <div className="images-tab">
      <button type="button" className="images-new" disabled={!chat} onClick={() => studio.open()}>＋ New image</button>
      {entries.length === 0 ? (
        <p className="images-empty">“＋ New image” opens the studio — describe an image, the AI critiques its own draft, then upscale and save the keeper here.</p>
      ) : (
        <div className="images-grid">
          {entries.map((e) => (
            <figure key={e.id} className="images-tile">
              <img src={e.dataUrl} alt={e.prompt.slice(0, 40)} title={e.prompt} />
              <figcaption>
                <span className="images-size">{tileSizeText(e)}</span>
                <span className="images-actions">
                  <button type="button" title="Edit in the studio — reopen seeded with this prompt" onClick={() => studio.open(e.prompt)}><span aria-hidden="true">✎</span></button>
                  <button type="button" title="Download as .png" onClick={() => download(tileDownloadName(e), e.dataUrl)}><span aria-hidden="true">⤓</span></button>
                  <button type="button" title="Delete from library" onClick={() => chat && void store.commitConversation(withoutEntry(chat, e.id))}><span aria-hidden="true">🗑</span></button>
                </span>
              </figcaption>
            </figure>
          ))}
        </div>
      )}
    </div>
  );
}

export const imagesCount = (chat: Conversation | undefined) => libraryOf(chat).length;

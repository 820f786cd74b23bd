import { useState } from 'react';
import type { FrameStore } from '../../store/frame-store';
import { windowChatOf } from '../generation/window-road';

interface Props {
  store: FrameStore;
  content: string;
  name: string;
  /** The names already in the list the document joins, so the new one differs from them. */
  existingNames: readonly string[];
  onNamed(name: string): void;
}

export const nameItTitle = (content: string, name: string) =>
  name.trim() !== ''
    ? 'Clear the name field to auto-name this document.'
    : content.trim() !== ''
      ? 'Read the content and name it. Uses the cheap helper model.'
      : 'Paste the content first — the name is read from it.';

/** "✨ Name it": asks the helper model for a name, only while the content is there and the name field is empty. */
export function NameItButton({ store, content, name, existingNames, onNamed }: Props) {
  const [naming, setNaming] = useState(false);
  const run = async () => {
    const namer = windowChatOf(store)?.naming;
    if (!namer) return;
    setNaming(true);
    try {
      const named = await namer.nameDocumentByModel(content, existingNames);
      if (named) onNamed(named);
    } finally {
      setNaming(false);
    }
  };
  return (
    <button type="button" className="name-it" title={nameItTitle(content, name)} disabled={naming || content.trim() === '' || name.trim() !== ''} onClick={() => void run()}>
      {naming ? 'Naming…' : '✨ Name it'}
    </button>
  );
}

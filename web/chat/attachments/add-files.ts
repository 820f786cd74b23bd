// Files picked, pasted or dropped: images join the pending images; other files
// are read as documents and go to the chat's artifacts once that home is
// registered, else they wait as pending documents and travel as attachment text.

import { isImageFile, type PendingDoc } from './attachment-rules';
import { isShotFile, rememberShots } from '../screens/shot-images';
import { readImageFiles } from './image-files';
import { readTextFiles } from './text-files';

export const PROCESSING_IMAGES_TEXT = 'Processing images…';

export interface AttachTarget {
  pendingImages(): readonly string[];
  addImages(images: readonly string[]): void;
  addDocs(docs: readonly PendingDoc[]): void;
  setPreparing(text: string | undefined): void;
  report(text: string): void;
}

/** Where documents go instead of the pending list; empty until the artifacts of a chat take them. */
export const documentHome: { take?: (docs: readonly PendingDoc[]) => void } = {};

export async function addFiles(files: readonly File[], target: AttachTarget): Promise<void> {
  const problems: string[] = [];
  const report = (text: string) => problems.push(text);
  const docs = await readTextFiles(files, report);
  if (docs.length) (documentHome.take ?? target.addDocs)(docs);
  if (files.some(isImageFile)) {
    target.setPreparing(PROCESSING_IMAGES_TEXT);
    try {
      // Shots keep their mark, so the message carrying them is a screenshot message.
      const shots = await readImageFiles(files.filter(isShotFile), target.pendingImages(), report);
      rememberShots(shots);
      const others = await readImageFiles(files.filter((f) => !isShotFile(f)), [...target.pendingImages(), ...shots], report);
      target.addImages([...shots, ...others]);
    } finally {
      target.setPreparing(undefined);
    }
  }
  if (problems.length) target.report(problems.join(' '));
}

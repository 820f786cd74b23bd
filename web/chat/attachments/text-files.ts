// Files that are not images are read as text documents.

import { isImageFile, isPdfFile, pdfImportHint, textDocument, unreadableFile, type PendingDoc } from './attachment-rules';
import type { Report } from './image-files';

/** Every file that is not an image, read as a document; NUL bytes and read failures are reported and skipped. */
export async function readTextFiles(files: readonly File[], report: Report): Promise<PendingDoc[]> {
  const docs: PendingDoc[] = [];
  for (const file of files.filter((f) => !isImageFile(f))) {
    if (isPdfFile(file)) {
      report(pdfImportHint(file.name));
      continue;
    }
    let text: string;
    try {
      text = await file.text();
    } catch {
      report(unreadableFile(file.name || 'file'));
      continue;
    }
    const doc = textDocument(file.name, text);
    if ('problem' in doc) report(doc.problem);
    else docs.push(doc);
  }
  return docs;
}

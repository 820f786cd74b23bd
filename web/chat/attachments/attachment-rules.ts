// Pure rules of attachments: image sizes, the per-message limit, which files
// are text, the attachment text of documents and the stitched grid's layout.

export const MAX_IMAGES_PER_MESSAGE = 20;
export const IMAGE_MAX_SIDE = 1_024;
export const IMAGE_QUALITY = 0.85;

export const TOO_MANY_IMAGES_TEXT = `Up to ${MAX_IMAGES_PER_MESSAGE} images per message — extras were dropped.`;
export const UNREADABLE_IMAGE_TEXT = "Couldn't read that image file.";
export const notTextFile = (name: string) => `${name} doesn't look like a text file, so it was skipped.`;
export const unreadableFile = (name: string) => `Couldn't read ${name}.`;
/** A PDF read as text would be junk: the user is sent to the Library's converter instead. */
export const pdfImportHint = (name: string) =>
  `${name} is a PDF, so it was not attached — turn it into a document on the Artifacts page with ⇄ Convert artifact.`;
export const isPdfFile = (file: { name: string; type: string }) => file.type === 'application/pdf' || /\.pdf$/i.test(file.name);

export interface PendingDoc {
  name: string;
  content: string;
}

export const isImageFile = (file: { type: string }) => file.type.startsWith('image/');

/** Scaled so the longer side is at most `max`, never enlarged; sizes rounded, at least 1 px. */
export function fitWithin(width: number, height: number, max: number): { width: number; height: number } {
  const scale = Math.min(1, max / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/**
 * The images of one batch that join the pending ones: every image that could be
 * read, in order, up to the per-message limit; with the problems to report.
 */
export function keptBatch(pending: number, read: readonly (string | undefined)[]): { kept: string[]; problems: string[] } {
  const readable = read.filter((r): r is string => r !== undefined);
  const room = Math.max(0, MAX_IMAGES_PER_MESSAGE - pending);
  const problems: string[] = [];
  if (readable.length > room) problems.push(TOO_MANY_IMAGES_TEXT);
  if (readable.length < read.length) problems.push(UNREADABLE_IMAGE_TEXT);
  return { kept: readable.slice(0, room), problems };
}

/** A read text becomes a document unless it holds a NUL character. */
export function textDocument(name: string, text: string): PendingDoc | { problem: string } {
  const shown = name || 'file';
  if (text.includes('\0')) return { problem: notTextFile(shown) };
  return { name: shown, content: text };
}

/** The text appended to a message for its documents. */
export function formatAttachedFiles(docs: readonly PendingDoc[]): string {
  return docs.map((d) => `\n\n[Attached file: ${d.name}]\n\`\`\`\n${d.content}\n\`\`\``).join('');
}

export const GRID_CELL = 768;
export const GRID_LABEL = 26;
export const GRID_GAP = 10;

/** The stitched grid: canvas size and each image's label and drawing box. */
export function gridLayout(sizes: readonly { width: number; height: number }[]) {
  const n = sizes.length;
  const columns = Math.ceil(Math.sqrt(n));
  const rows = Math.ceil(n / columns);
  const width = columns * GRID_CELL + GRID_GAP * (columns + 1);
  const height = rows * (GRID_CELL + GRID_LABEL) + GRID_GAP * (rows + 1);
  const cells = sizes.map((size, i) => {
    const left = GRID_GAP + (i % columns) * (GRID_CELL + GRID_GAP);
    const top = GRID_GAP + Math.floor(i / columns) * (GRID_CELL + GRID_LABEL + GRID_GAP);
    const fit = fitWithin(size.width, size.height, GRID_CELL);
    return {
      label: `Image ${i + 1}`,
      labelX: left + 2,
      labelY: top + 18,
      x: left + Math.round((GRID_CELL - fit.width) / 2),
      y: top + GRID_LABEL + Math.round((GRID_CELL - fit.height) / 2),
      width: fit.width,
      height: fit.height,
    };
  });
  return { columns, rows, width, height, cells };
}

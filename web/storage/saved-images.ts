// Names of saved images: the ending follows what the bytes are.

import { fitFileName } from '../common/file-names';

export type ImageKind = 'png' | 'jpg';

export function imageKindOf(bytes: Uint8Array): ImageKind | undefined {
  if (bytes[0] === 137 && bytes[1] === 80) return 'png';
  if (bytes[0] === 255 && bytes[1] === 216) return 'jpg';
  return undefined;
}

/** The first bytes of Base64 data, enough to tell the image kind. */
export function leadingBytes(base64: string, count = 4): Uint8Array {
  const head = atob(base64.replace(/\s+/g, '').slice(0, Math.ceil(count / 3) * 4));
  return Uint8Array.from(head, (c) => c.charCodeAt(0));
}

/** For a recognised kind, any image ending is replaced by the kind's own; otherwise the name is kept. */
export function imageFileName(name: string, kind: ImageKind | undefined): string {
  if (!kind) return name;
  return fitFileName(name.replace(/\.(png|jpe?g|webp)$/i, ''), `.${kind}`);
}

export function imageDataUrl(base64: string, kind: ImageKind | undefined): string {
  return `data:${kind === 'jpg' ? 'image/jpeg' : 'image/png'};base64,${base64}`;
}

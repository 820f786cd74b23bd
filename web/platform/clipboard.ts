// Writing to the system clipboard. In the desktop program the web view's own
// clipboard is refused, so text goes through the shell; a browser keeps its own.

import { invokeNative, isNativeShell } from './bridge';

export const writeText = (text: string) => invokeNative<void>('plugin:clipboard-manager|write_text', { text });

/** `image` is a Base64 data address of a PNG or JPEG image. */
export const writeImage = (image: string) => invokeNative<void>('plugin:clipboard-manager|write_image', { image });

/** Every copy button's one way to the clipboard: true once the text is there. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (isNativeShell()) await writeText(text);
    else await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

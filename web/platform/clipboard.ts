// Writing to the system clipboard.

import { invokeNative } from './bridge';

export const writeText = (text: string) => invokeNative<void>('plugin:clipboard-manager|write_text', { text });

/** `image` is a Base64 data address of a PNG or JPEG image. */
export const writeImage = (image: string) => invokeNative<void>('plugin:clipboard-manager|write_image', { image });

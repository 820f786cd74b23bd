// Base64 (standard alphabet, padded) for the whole interface: data URLs,
// sealed values, request and response bodies over the native bridge.

// Large arrays go to String.fromCharCode in slices: one call per byte is
// slow, one call for all of them overflows the argument limit.
const SLICE = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]);
  }
  return btoa(binary);
}

/** Throws a DOMException ("InvalidCharacterError") when the text is not Base64. */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

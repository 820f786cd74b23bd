// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { isRememberedShot } from '../screens/shot-images';
import { addFiles, type AttachTarget } from './add-files';

// Decoding needs a real canvas; here every image file reads as a data URL naming it.
vi.mock('./image-files', () => ({
  readImageFiles: async (files: readonly File[]) => files.filter((f) => f.type.startsWith('image/')).map((f) => `data:image/jpeg;base64,${btoa(f.name)}`),
}));

function target(): AttachTarget & { images: string[] } {
  const images: string[] = [];
  return {
    images,
    pendingImages: () => images,
    addImages: (list) => void images.push(...list),
    addDocs: () => undefined,
    setPreparing: () => undefined,
    report: () => undefined,
  };
}

describe('images dropped or picked', () => {
  it('a Sidekick shot is remembered as a screenshot wherever it comes from; an ordinary image is not', async () => {
    const files = [
      new File(['x'], 'holiday.jpg', { type: 'image/jpeg' }),
      new File(['x'], 'shot-1765890000000.jpg', { type: 'image/jpeg' }),
      new File(['x'], 'shot-1765890000001-2.jpg', { type: 'image/jpeg' }),
    ];
    const t = target();
    await addFiles(files, t);
    expect(t.images).toHaveLength(3);
    expect(t.images.map(isRememberedShot)).toEqual([true, true, false]);
    expect(isRememberedShot(`data:image/jpeg;base64,${btoa('holiday.jpg')}`)).toBe(false);
  });
});

// @vitest-environment node
// Every file name the interface makes fits the file system's 255 bytes and is
// cut between characters, whatever script the user's name is in.
import { describe, expect, it } from 'vitest';
import { cleanFileName, fileStem } from '../images/denoise/denoise-rules';
import { packetFileName, referenceFileName, resultFileName, newCharacter, newJob } from '../images/crafter/crafter-rules';
import { exportFileName } from '../control-center/diagnostics-export';
import { downloadAllName, safeFileName } from '../store/artifact-actions';
import { imageFileName } from '../storage/saved-images';
import { readerFileName } from '../ui/reader-rules';
import { downloadFileName } from './format';
import { FILE_NAME_BYTES, fitFileName } from './file-names';

const bytes = (name: string) => Buffer.byteLength(name);
const JAPANESE = '日本語の長い名前'.repeat(20).slice(0, 130);
const FAMILY = '👨‍👩‍👧';
const character = { ...newCharacter(1, 'c'), name: 'n'.repeat(300) };

describe('fitFileName', () => {
  it.each([
    ['a short name stays whole', 'notes', '.md', 'notes.md'],
    ['130 Japanese characters keep the 84 whole ones that fit', JAPANESE, '.md', `${JAPANESE.slice(0, 84)}.md`],
    ['an emoji of joined people is kept whole or not at all', `a${FAMILY.repeat(20)}`, '.png', `a${FAMILY.repeat(13)}.png`],
  ])('%s', (_, stem, ending, fitted) => {
    expect(fitFileName(stem, ending)).toBe(fitted);
    expect(bytes(fitted)).toBeLessThanOrEqual(FILE_NAME_BYTES);
  });
});

describe('the names the interface makes', () => {
  it.each([
    ['denoise', cleanFileName(fileStem(`${JAPANESE}.png`), 1_700_000_000_000), /-clean-1700000000000\.png$/],
    ['a document download', downloadFileName(JAPANESE, 'md'), /\.md$/],
    ['a reader download', readerFileName(JAPANESE, 'html'), /\.html$/],
    ['an artifact download', safeFileName('𠀀'.repeat(80), '.md'), /^(𠀀)+\.md$/u],
    ['all artifacts', downloadAllName({ title: '𠀀'.repeat(80) }), /^(𠀀)+-artifacts\.md$/u],
    ['a cache export', exportFileName({ id: 'c-1', title: JAPANESE }), /^lumaro-quarn-cache-日本.*-c-1\.json$/],
    ['a crafter packet', packetFileName(newJob('base', character, 'j', 1), character), /^g001_\d{8}_\d{6}_n+_packet\.json$/],
    ['a crafter result', resultFileName(newJob('base', character, 'j', 1), character, 1), /^g001_\d{8}_\d{6}_n+\.png$/],
    ['a crafter reference', referenceFileName(character, { id: 'r', role: 'anatomy', label: '', dataUrl: '', approved: true, at: 1 }, 1), /^g000_\d{8}_\d{6}_n+_anatomy\.png$/],
    ['a saved image, its ending the kind of its bytes', imageFileName(`${'x'.repeat(300)}.png`, 'jpg'), /^x+\.jpg$/],
  ])('%s: at most 255 bytes, cut between characters, its ending whole', (_, name, shape) => {
    expect(bytes(name)).toBeLessThanOrEqual(FILE_NAME_BYTES);
    expect(name).not.toMatch(/\uFFFD|[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
    expect(name).toMatch(shape);
  });
});

import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startFake, post } from '../test-helpers.mjs';
import { decodePng, encodePng, pngSize, solidPng } from '../png.mjs';
import { EDIT_CAST, OPENROUTER_IMAGE_SIZE } from '../images.mjs';

const b64 = (buf) => Buffer.from(buf).toString('base64');
const bytesOf = async (res) => Buffer.from(await res.arrayBuffer());

describe('png codec', () => {
  test('round-trips RGBA and reads every filter type a browser writes', () => {
    const rgba = Uint8Array.from({ length: 3 * 2 * 4 }, (_, i) => (i * 37) % 256);
    assert.deepEqual(decodePng(encodePng(3, 2, rgba)), { width: 3, height: 2, rgba });
    assert.deepEqual(pngSize(solidPng(7, 5, [1, 2, 3])), { width: 7, height: 5 });
    // The tiny PNG the fakes always sent is RGBA written with a filter byte of its own.
    const tiny = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
    assert.equal(decodePng(tiny).rgba.length, 4);
  });
});

describe('venice images at their real size', () => {
  let fake;
  before(async () => (fake = await startFake('venice')));
  after(() => fake.stop());
  afterEach(() => fake.reset());

  test('generate at width × height, upscale at scale × the input, edit at the input size with the cast', async () => {
    const gen = await (await post(`${fake.base}/api/v1/image/generate`, { model: 'm', prompt: 'p', width: 512, height: 256 }, 'fake-sized')).json();
    assert.deepEqual(pngSize(Buffer.from(gen.images[0], 'base64')), { width: 512, height: 256 });
    const input = solidPng(4, 3, [100, 100, 100]);
    const up = await post(`${fake.base}/api/v1/image/upscale`, { image: b64(input), scale: 4 }, 'fake-sized');
    assert.equal(up.headers.get('content-type'), 'image/png');
    assert.deepEqual(pngSize(await bytesOf(up)), { width: 16, height: 12 });
    const edited = decodePng(await bytesOf(await post(`${fake.base}/api/v1/image/edit`, { image: `data:image/png;base64,${b64(input)}`, prompt: 'p' }, 'fake-sized')));
    assert.deepEqual([edited.width, edited.height, ...edited.rgba.slice(0, 4)], [4, 3, 100 + EDIT_CAST[0], 100 + EDIT_CAST[1], 100 + EDIT_CAST[2], 255]);
  });

  test('a broken input is a 400; 402 is out of credits; without the scenario the old tiny answer stays', async () => {
    assert.equal((await post(`${fake.base}/api/v1/image/edit`, { image: 'bm90IGEgcG5n', prompt: 'p' }, 'fake-sized')).status, 400);
    const broke = await post(`${fake.base}/api/v1/image/generate`, { width: 8, height: 8 }, 'fake-402');
    assert.deepEqual([broke.status, await broke.json()], [402, { error: 'Insufficient balance' }]);
    const plain = await (await post(`${fake.base}/api/v1/image/generate`, { width: 512, height: 512 })).json();
    assert.deepEqual(pngSize(Buffer.from(plain.images[0], 'base64')), { width: 1, height: 1 });
  });
});

describe('openrouter images', () => {
  let fake;
  before(async () => (fake = await startFake('openrouter')));
  after(() => fake.stop());
  afterEach(() => fake.reset());

  test('the images endpoint draws at the asked size and reports its cost; it is keyed', async () => {
    const answer = await (await post(`${fake.base}/api/v1/images`, { model: 'qwen/qwen-image-3-pro', prompt: 'p', size: '640x480' })).json();
    assert.deepEqual(pngSize(Buffer.from(answer.data[0].b64_json, 'base64')), { width: 640, height: 480 });
    assert.equal(answer.usage.cost, 0.04);
    assert.equal((await post(`${fake.base}/api/v1/images`, { size: '8x8' }, '')).status, 401);
  });

  test('an image model in chat completions answers at its fixed size with `sized`, 402 with `402`', async () => {
    const body = { model: 'google/gemini-3-pro-image', modalities: ['image', 'text'], messages: [{ role: 'user', content: 'a fox' }] };
    const answer = await (await post(`${fake.base}/api/v1/chat/completions`, body, 'fake-sized')).json();
    const url = answer.choices[0].message.images[0].image_url.url;
    assert.deepEqual(pngSize(Buffer.from(url.split(',')[1], 'base64')), { width: OPENROUTER_IMAGE_SIZE, height: OPENROUTER_IMAGE_SIZE });
    const broke = await post(`${fake.base}/api/v1/chat/completions`, body, 'fake-402');
    assert.equal(broke.status, 402);
    assert.match((await broke.json()).error.message, /Insufficient credits/);
  });
});

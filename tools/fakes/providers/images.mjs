// Pictures at their real size, for the image work that reads them back:
// OpenRouter's images endpoint (always), and with the `sized` scenario Venice
// generation at width × height, upscale at scale × the input, edit at the
// input's size with a known warm cast, and OpenRouter image models through chat
// completions at a fixed size. `402` answers any of them as out of credits.
import { decodePng, encodePng, solidPng } from './png.mjs';

export const OPENROUTER_IMAGE_SIZE = 1024;
/** What the fake edit does to every pixel: a yellow drift a colour match must undo. */
export const EDIT_CAST = [24, 12, -36];
export const FILL = [90, 140, 200];

const png = (bytes) => Buffer.from(bytes).toString('base64');

function inputImage(base64) {
  return decodePng(Buffer.from(String(base64 ?? '').replace(/^data:[^,]*,/, ''), 'base64'));
}

function cast({ width, height, rgba }) {
  const out = new Uint8Array(rgba);
  for (let i = 0; i < out.length; i += 4) for (let c = 0; c < 3; c++) out[i + c] = Math.max(0, Math.min(255, out[i + c] + EDIT_CAST[c]));
  return encodePng(width, height, out);
}

function scaled({ width, height, rgba }, k) {
  const w = width * k;
  const out = new Uint8Array(w * height * k * 4);
  for (let y = 0; y < height * k; y++) for (let x = 0; x < w; x++) out.set(rgba.subarray(((Math.floor(y / k) * width) + Math.floor(x / k)) * 4, ((Math.floor(y / k) * width) + Math.floor(x / k)) * 4 + 4), (y * w + x) * 4);
  return encodePng(w, height * k, out);
}

const outOfCredits = (provider) => ({ status: 402, body: provider === 'venice' ? { error: 'Insufficient balance' } : { error: { message: 'Insufficient credits. Add more using https://openrouter.ai/credits', code: 402 } } });

/** The answer of an image route, or undefined to leave the request to the other handlers. */
export function imageAnswer(provider, route, body, scenario) {
  const answer = pictureAnswer(provider, route, body, scenario);
  // `delay=MS` answers that late, so a test can cancel a picture in flight.
  return answer && { ...answer, delayMs: Number(scenario.params.delay) || 0 };
}

function pictureAnswer(provider, route, body, scenario) {
  const n = scenario.names;
  const sized = n.has('sized');
  const isImageRoute = provider === 'venice'
    ? route.startsWith('POST /api/v1/image/')
    : route === 'POST /api/v1/images' || (route === 'POST /api/v1/chat/completions' && Array.isArray(body?.modalities) && body.modalities.includes('image'));
  if (!isImageRoute || (!sized && !n.has('402') && route !== 'POST /api/v1/images')) return undefined;
  if (n.has('402')) return outOfCredits(provider);
  try {
    if (route === 'POST /api/v1/image/generate') return { status: 200, body: { id: 'img-sized', images: [png(solidPng(Number(body.width), Number(body.height), FILL))] } };
    if (route === 'POST /api/v1/image/upscale') return { status: 200, body: scaled(inputImage(body.image), Number(body.scale)), headers: { 'content-type': 'image/png' } };
    if (route === 'POST /api/v1/image/edit') return { status: 200, body: cast(inputImage(body.image)), headers: { 'content-type': 'image/png' } };
    if (route === 'POST /api/v1/images') {
      const [w, h] = String(body?.size ?? '1024x1024').split('x').map(Number);
      return { status: 200, body: { created: 1, data: [{ b64_json: png(solidPng(w, h, FILL)) }], usage: { cost: 0.04 } } };
    }
    const url = `data:image/png;base64,${png(solidPng(OPENROUTER_IMAGE_SIZE, OPENROUTER_IMAGE_SIZE, FILL))}`;
    return { status: 200, body: {
      id: 'gen-image', object: 'chat.completion', model: body.model,
      choices: [{ index: 0, finish_reason: 'stop', message: { role: 'assistant', content: null, images: [{ type: 'image_url', image_url: { url } }] } }],
      usage: { prompt_tokens: 12, completion_tokens: 1290, total_tokens: 1302, cost: 0.039 },
    } };
  } catch (e) {
    return { status: 400, body: provider === 'venice' ? { error: `Invalid image: ${e.message}` } : { error: { message: `Invalid image: ${e.message}`, code: 400 } } };
  }
}

// Reads the header of a PCM WAV file, so tests can check what a client uploaded.

export function describeWav(buf) {
  if (buf.length < 44 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') {
    return { valid: false, reason: 'not a RIFF/WAVE file' };
  }
  const info = {
    riffSize: buf.readUInt32LE(4),
    fmtTag: buf.toString('ascii', 12, 16),
    fmtSize: buf.readUInt32LE(16),
    format: buf.readUInt16LE(20),
    channels: buf.readUInt16LE(22),
    sampleRate: buf.readUInt32LE(24),
    byteRate: buf.readUInt32LE(28),
    blockAlign: buf.readUInt16LE(32),
    bitsPerSample: buf.readUInt16LE(34),
    dataTag: buf.toString('ascii', 36, 40),
    dataBytes: buf.readUInt32LE(40),
  };
  const consistent =
    info.fmtTag === 'fmt ' && info.fmtSize === 16 && info.format === 1 && info.dataTag === 'data' &&
    info.riffSize === 36 + info.dataBytes && buf.length === 44 + info.dataBytes &&
    info.byteRate === info.sampleRate * info.blockAlign && info.blockAlign === info.channels * (info.bitsPerSample / 8);
  return { valid: consistent, ...info, samples: info.dataBytes / Math.max(1, info.blockAlign) };
}

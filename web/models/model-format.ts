// Display forms of catalogue figures: context sizes, prices and cache discounts.

export function formatContextSize(tokens: number | undefined): string {
  if (!tokens) return '—';
  return tokens >= 1000 ? `${Math.round(tokens / 1024)}k` : String(tokens);
}

/** Percent saved by a cache read against the full input price. */
export function discountPercent(inputUsdPerM?: number, cacheReadUsdPerM?: number): number | undefined {
  if (inputUsdPerM === undefined || cacheReadUsdPerM === undefined || inputUsdPerM <= 0) return undefined;
  return 100 - (cacheReadUsdPerM / inputUsdPerM) * 100;
}

export function formatDiscount(percent: number | undefined): string {
  if (percent === undefined) return '—';
  return `\u2212${percent >= 99 ? percent.toFixed(1) : Math.round(percent)}%`;
}

export function formatUsd(dollars: number | undefined): string {
  if (dollars === undefined) return '—';
  if (dollars < 0.01) return `$${dollars.toFixed(4)}`;
  if (dollars < 1) return `$${dollars.toFixed(3)}`;
  return `$${dollars.toFixed(2)}`;
}

export function formatPricePerMillion(dollars: number | undefined): string {
  if (dollars === undefined) return '—';
  return `$${dollars.toLocaleString('en-US', { maximumFractionDigits: 3 })}/M`;
}

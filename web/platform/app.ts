// What the shell says about the program.

import { invokeNative } from './bridge';

export interface ProviderOrigins {
  venice: string;
  openrouter: string;
  routeway: string;
}

export const appName = () => invokeNative<string>('plugin:app|name');
export const appVersion = () => invokeNative<string>('plugin:app|version');
export const appIdentifier = () => invokeNative<string>('plugin:app|identifier');

/**
 * The providers' origins in force for this run ("https://api.venice.ai", or a
 * loopback origin when the shell was started with LUMARO_PROVIDER_HOSTS).
 */
export const providerHosts = () => invokeNative<ProviderOrigins>('plugin:app|provider_hosts');

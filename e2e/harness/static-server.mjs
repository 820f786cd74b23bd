// The built site as the web host serves it; the browser-mode command uses the same server.
export * from '../../tools/dev/static-site.mjs';

// Server functions (/functions/v1/<name>): the module the deployed edge
// functions run (supabase/functions/_shared), given this service's database,
// outbox and signing secret, behind Node's HTTP server.
// - signup-status {userId, token} → {ready}
// - signup-support {email, issue, message, platform} → {sent}, limited per
//   reply-to address and per caller (429)
// - the account-actions function {action: "delete-account"} → {deleted},
//   {action: "claim-key-vault", vault} → {vault}

import { createAccountFunctions } from '../../../supabase/functions/_shared/account_functions.mjs';
import { sendJson } from './http.mjs';
import { verify } from './keys.mjs';

export function createFunctions({ db, keys, outbox, config }) {
  const shared = createAccountFunctions({
    db, mail: outbox, verifyJwt: (token) => verify(keys.secret, token), supportEmail: config.supportEmail,
  });
  const functions = {
    'signup-status': shared.signupStatus,
    'signup-support': shared.signupSupport,
    [config.accountActionsName]: shared.accountActions,
  };

  async function handle(req, res, name, buffer) {
    if (!Object.hasOwn(functions, name)) return sendJson(res, 404, { error: 'Requested function was not found' });
    const response = await functions[name](toRequest(req, name, buffer));
    // The shared answer carries its own CORS headers; a second copy would make browsers refuse it.
    res.writeHead(response.status, Object.fromEntries(response.headers));
    res.end(Buffer.from(await response.arrayBuffer()));
  }

  return { handle };
}

function toRequest(req, name, buffer) {
  const headers = new Headers();
  for (const [key, value] of Object.entries(req.headers)) headers.set(key, Array.isArray(value) ? value.join(', ') : value);
  // As the platform's gateway does: the address that connected goes after whatever the client sent.
  const sent = headers.get('x-forwarded-for');
  const peer = req.socket.remoteAddress ?? 'unknown';
  headers.set('x-forwarded-for', sent ? `${sent}, ${peer}` : peer);
  const hasBody = req.method !== 'GET' && req.method !== 'HEAD';
  return new Request(`http://127.0.0.1/functions/v1/${name}`, { method: req.method, headers, body: hasBody ? buffer : undefined });
}

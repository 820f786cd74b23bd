// A deployed function's side of the shared module: the project's database, its
// JWT keys and the mail service, all from the function's environment (the
// platform's own variables and `supabase secrets set`), never from a request.
//   SUPABASE_DB_URL, SUPABASE_URL   set by the platform
//   JWT_SECRET                      the project's legacy JWT secret; without it
//                                   tokens are checked against the project's JWKS
//   SUPPORT_EMAIL                   the one recipient of support messages
//   MAIL_API_URL, MAIL_API_KEY, MAIL_FROM
//                                   a mail service taking JSON {from, to, reply_to,
//                                   subject, text} with a bearer key (Resend's form)
import postgres from 'npm:postgres@3';
import { createRemoteJWKSet, jwtVerify } from 'npm:jose@5';
import { createAccountFunctions } from './account_functions.mjs';

type Handler = 'signupStatus' | 'signupSupport' | 'accountActions';

function setting(name: string): string {
  const value = Deno.env.get(name);
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

const sql = postgres(setting('SUPABASE_DB_URL'), { prepare: false, max: 1 });
const db = {
  query: async (text: string, params: unknown[] = []) => ({ rows: await sql.unsafe(text, params as never[]) }),
};

const jwtSecret = Deno.env.get('JWT_SECRET');
const jwks = createRemoteJWKSet(new URL('/auth/v1/.well-known/jwks.json', setting('SUPABASE_URL')));

async function verifyJwt(token: string) {
  const { payload } = jwtSecret
    ? await jwtVerify(token, new TextEncoder().encode(jwtSecret), { algorithms: ['HS256'] })
    : await jwtVerify(token, jwks);
  return payload;
}

const mail = {
  async send({ to, replyTo, subject, text }: { to: string; replyTo?: string; subject: string; text: string }) {
    const response = await fetch(setting('MAIL_API_URL'), {
      method: 'POST',
      headers: { Authorization: `Bearer ${setting('MAIL_API_KEY')}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ from: setting('MAIL_FROM'), to: [to], reply_to: replyTo, subject, text }),
    });
    if (!response.ok) throw new Error(`the mail service answered ${response.status}`);
  },
};

export function serveAccountFunction(handler: Handler) {
  const functions = createAccountFunctions({ db, mail, verifyJwt, supportEmail: Deno.env.get('SUPPORT_EMAIL') ?? '' });
  Deno.serve(async (request: Request) => {
    try {
      return await functions[handler](request);
    } catch (e) {
      console.error(e);
      return Response.json({ error: 'Unexpected failure' }, { status: 500, headers: { 'Access-Control-Allow-Origin': '*' } });
    }
  });
}

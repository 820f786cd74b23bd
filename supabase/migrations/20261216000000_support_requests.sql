-- Support requests sent through signup-support, kept for a day so that calls
-- can be limited per reply-to address and per caller. A schema of its own: the
-- REST API serves only public, and only the functions' database role reaches it.
create schema if not exists account_functions;
revoke all on schema account_functions from public;

create table if not exists account_functions.support_requests (
  id bigint generated always as identity primary key,
  email text not null,
  caller text not null,
  sent_at timestamptz not null default now()
);

create index if not exists support_requests_sent_at on account_functions.support_requests (sent_at);

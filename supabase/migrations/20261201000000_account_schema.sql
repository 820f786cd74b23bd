-- Lumaro Quarn account data: chats, folders, knowledge documents and settings,
-- with a tombstone table per deletable kind. Every row belongs to one user;
-- row-level security lets a signed-in user reach only his own rows.
-- Safe to run again: it creates what is missing and replaces policies,
-- functions and triggers.

create table if not exists public.chats (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null,
  data jsonb not null,
  updated_at bigint not null,
  primary key (user_id, id)
);

create table if not exists public.deleted_chats (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null,
  deleted_at bigint not null,
  primary key (user_id, id)
);

create table if not exists public.folders (
  user_id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
  data jsonb not null,
  updated_at bigint not null
);

create table if not exists public.deleted_folders (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null,
  deleted_at bigint not null,
  primary key (user_id, id)
);

create table if not exists public.knowledge_docs (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null,
  data jsonb not null,
  updated_at bigint not null,
  primary key (user_id, id)
);

create table if not exists public.deleted_knowledge_docs (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text not null,
  deleted_at bigint not null,
  primary key (user_id, id)
);

create table if not exists public.user_settings (
  user_id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
  data jsonb not null,
  updated_at bigint not null
);

-- Row-level security: one policy per table, for every command, keyed by the
-- caller's user id. The anonymous role gets no table rights at all.
do $$
declare
  t text;
begin
  foreach t in array array['chats', 'deleted_chats', 'folders', 'deleted_folders',
                           'knowledge_docs', 'deleted_knowledge_docs', 'user_settings']
  loop
    execute format('alter table public.%I enable row level security', t);
    execute format('drop policy if exists "Own rows only" on public.%I', t);
    execute format('create policy "Own rows only" on public.%I for all to authenticated '
                   'using ((select auth.uid()) = user_id) with check ((select auth.uid()) = user_id)', t);
    execute format('revoke all on public.%I from anon', t);
    execute format('grant select, insert, update, delete on public.%I to authenticated', t);
  end loop;
end
$$;

-- A deleted chat or knowledge document must never come back: a device that
-- missed the deletion would otherwise upload its old copy again, as a new row
-- or as an update of a row whose removal after the tombstone failed. The
-- trigger's argument names the tombstone table of the guarded table.
create or replace function public.refuse_tombstoned_insert()
returns trigger
language plpgsql
set search_path = ''
as $$
declare
  tombstoned boolean;
begin
  execute format('select exists (select 1 from public.%I where user_id = $1 and id = $2)', tg_argv[0])
    into tombstoned
    using new.user_id, new.id;
  if tombstoned then
    raise exception '% row "%" was deleted and cannot be %', tg_table_name, new.id,
        case tg_op when 'INSERT' then 'inserted again' else 'changed' end
      using errcode = 'P0001',
            hint = format('Its tombstone is in %s.', tg_argv[0]);
  end if;
  return new;
end
$$;

drop trigger if exists refuse_tombstoned_insert on public.chats;
create trigger refuse_tombstoned_insert
  before insert or update on public.chats
  for each row execute function public.refuse_tombstoned_insert('deleted_chats');

drop trigger if exists refuse_tombstoned_insert on public.knowledge_docs;
create trigger refuse_tombstoned_insert
  before insert or update on public.knowledge_docs
  for each row execute function public.refuse_tombstoned_insert('deleted_knowledge_docs');

-- Tombstones only ever grow: their owners may write them again (an upsert) but
-- not remove them or move them to another id. Deleting the account removes
-- them with it.
create or replace function public.refuse_tombstone_rekey()
returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if new.id <> old.id or new.user_id <> old.user_id then
    raise exception 'the tombstone of "%" cannot be moved', old.id
      using errcode = 'P0001';
  end if;
  return new;
end
$$;

do $$
declare
  t text;
begin
  foreach t in array array['deleted_chats', 'deleted_folders', 'deleted_knowledge_docs']
  loop
    execute format('revoke delete on public.%I from authenticated', t);
    execute format('drop trigger if exists refuse_tombstone_rekey on public.%I', t);
    execute format('create trigger refuse_tombstone_rekey before update on public.%I '
                   'for each row execute function public.refuse_tombstone_rekey()', t);
  end loop;
end
$$;

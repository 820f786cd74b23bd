-- The account's key vault (the `key_vault` entry of its user data) follows its
-- rules however it is written: the user may rewrite the user data through the
-- auth API (PUT /user, or the data of a sign-up), so the table itself holds
-- them. A vault is a well-formed record whose iteration count a sign-in can
-- afford; once one is held, only the same vault key wrapped anew (a password
-- change) replaces it, so the first claim wins. Anything else leaves the vault
-- as it was.

-- Enough for the interface's 310,000 and a later raise; a count a planted
-- record sets higher would make every password sign-in derive for minutes.
create or replace function account_functions.is_key_vault(vault jsonb) returns boolean
language sql immutable set search_path = '' as $$
  select case
    when jsonb_typeof(vault) = 'object' and jsonb_typeof(vault->'iter') = 'number'
      and (select bool_and(jsonb_typeof(vault->f) = 'string' and vault->>f <> '')
             from unnest(array['kid', 'salt', 'iv', 'wrapped']) as f)
    then vault->'v' = '1'::jsonb
      and (vault->>'iter')::numeric between 1 and 1000000
      and (vault->>'iter')::numeric = trunc((vault->>'iter')::numeric)
      and length(vault::text) <= 4096
    else false
  end
$$;

-- Runs as its owner: the auth service's own role cannot reach this schema.
create or replace function account_functions.keep_key_vault() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  held jsonb := case when tg_op = 'UPDATE' then old.raw_user_meta_data->'key_vault' end;
  wanted jsonb := new.raw_user_meta_data->'key_vault';
  data jsonb := case when jsonb_typeof(new.raw_user_meta_data) = 'object' then new.raw_user_meta_data else '{}'::jsonb end;
begin
  if wanted is not distinct from held then
    return new;
  end if;
  if account_functions.is_key_vault(wanted)
     and (not account_functions.is_key_vault(held) or wanted->>'kid' = held->>'kid') then
    return new;
  end if;
  new.raw_user_meta_data := case when account_functions.is_key_vault(held)
    then data || jsonb_build_object('key_vault', held)
    else data - 'key_vault' end;
  return new;
end
$$;

drop trigger if exists keep_key_vault on auth.users;
create trigger keep_key_vault before insert or update of raw_user_meta_data on auth.users
  for each row execute function account_functions.keep_key_vault();

-- A record planted before these rules is no vault: the next sign-in makes one.
update auth.users set raw_user_meta_data = raw_user_meta_data - 'key_vault'
 where jsonb_typeof(raw_user_meta_data) = 'object' and raw_user_meta_data ? 'key_vault'
   and not account_functions.is_key_vault(raw_user_meta_data->'key_vault');

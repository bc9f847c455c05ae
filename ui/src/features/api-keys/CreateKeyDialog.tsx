// "Create API key": the form, then the full key, shown once.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/components/ui/dialog";
import { DialogForm, DialogFormFooter, DialogHeading } from "@/components/ui/dialog-form";
import { CopyField } from "@/components/ui/copy-field";
import { Field } from "@/components/ui/field";
import { Input } from "@/components/ui/input";
import { ErrorLine, Notice } from "@/components/ui/notice";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { useWork } from "@/hooks/useWork";
import { useWorkEnds } from "@/hooks/useWorkEnds";
import { API_KEYS_KEY, copyApiKey30s, createApiKey, type CreatedApiKeyView } from "@/lib/commands/account";
import type { WorkFailure } from "@/hooks/useWorkFailures";
import { focusOn } from "@/lib/focus";
import { runningPress } from "@/lib/work";
import { apiKeyErrorText, expiryChoices, expiryTimestamp } from "./apiKeyRules";
import { CREATE, createFailure, type CreatePress } from "./keyWork";
import { useSessionClient } from "@/providers/SessionHome";

const BLANK: CreatePress = { name: "", expiry: "never" };

function CreateKeyForm({
  failure,
  onPress,
  onCancel,
}: {
  failure: WorkFailure<CreatePress> | null;
  onPress: () => void;
  onCancel: () => void;
}) {
  const qc = useQueryClient();
  const s = useSessionClient();
  // Drawn again while its creation runs, or after it failed, the form holds what was sent.
  const [start] = useState<CreatePress>(() => runningPress<CreatePress>(qc, CREATE.key) ?? failure?.v ?? BLANK);
  const [name, setName] = useState(start.name);
  const [expiry, setExpiry] = useState(start.expiry);
  const create = useWork({
    ...CREATE,
    run: (p: CreatePress) => createApiKey(s, p.name, expiryTimestamp(p.expiry)),
    onSuccess: () => qc.invalidateQueries({ queryKey: API_KEYS_KEY }),
    failed: (e) => createFailure(e),
    // The full key waits, in memory only, until the page has shown it: one left meanwhile shows
    // it when it is drawn again.
    waits: "success",
  });
  const creating = create.busy({ name, expiry });
  const canCreate = name.trim() !== "" && !creating;
  const submit = () => {
    if (canCreate && create.press({ name: name.trim(), expiry })) onPress();
  };
  return (
    <DialogForm
      title="Create API key"
      description="Give it a name. You'll see the full key only once after creation."
      busy={creating}
      onSubmit={submit}
    >
      <Field id="api-key-name" label="Name">
        <Input
          id="api-key-name"
          value={name}
          placeholder="Enter a name for this key"
          autoComplete="off"
          onChange={(e) => setName(e.target.value)}
        />
      </Field>
      <Field
        id="api-key-expiry"
        label="Expires"
        hint="An expiry cannot be changed later. To change it, create a new key and revoke this one."
      >
        <Select value={expiry} onValueChange={setExpiry}>
          <SelectTrigger id="api-key-expiry">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {expiryChoices.map((c) => (
              <SelectItem key={c.value} value={c.value}>
                {c.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </Field>
      <ErrorLine>{failure?.text}</ErrorLine>
      <DialogFormFooter onCancel={onCancel} cancelDisabled={creating} submitDisabled={!canCreate} busyText="Creating…">
        Create
      </DialogFormFooter>
    </DialogForm>
  );
}

function CreatedKeyView({
  created,
  onCopyFailed,
  onDone,
}: {
  created: CreatedApiKeyView;
  onCopyFailed: (text: string) => void;
  onDone: () => void;
}) {
  const s = useSessionClient();
  const [keyCopied, setKeyCopied] = useState(false);
  const copyKey = async () => {
    setKeyCopied(false);
    try {
      await copyApiKey30s(s, created.full_api_key);
      setKeyCopied(true);
      setTimeout(() => setKeyCopied(false), 3000);
    } catch (e) {
      onCopyFailed(apiKeyErrorText(e, "Could not copy that API key."));
    }
  };
  return (
    <>
      <DialogHeading title="API key created" description="Copy it now — you won't be able to see it again." />
      <Notice tone="warning" title="Important">
        This key is shown only once. Store it somewhere safe.
      </Notice>
      <Field id="new-api-key" label="Your API key">
        <CopyField id="new-api-key" value={created.full_api_key} copied={keyCopied} onCopy={() => void copyKey()} />
      </Field>
      <DialogFooter>
        <Button onClick={onDone}>Done</Button>
      </DialogFooter>
    </>
  );
}

/**
 * The form and the created key share one dialog; closing it forgets both (the key lives only here).
 * The page shows every creation's end: the created key in the dialog, opened for it when it was
 * closed meanwhile (once no other dialog is open: `open` stays false until then, and the key waits);
 * a failure in the form (`failure`), or on the page when the form is not shown.
 */
export function CreateKeyDialog({
  open,
  failure,
  onPress,
  onCopyFailed,
  onOpen,
  onClose,
  returnFocus,
}: {
  open: boolean;
  failure: WorkFailure<CreatePress> | null;
  /** A creation started: its earlier failure is out of date. */
  onPress: () => void;
  onCopyFailed: (text: string | null) => void;
  onOpen: () => void;
  /** Closed; `dismissed`: by Cancel, Escape or the like, not by "Done". */
  onClose: (dismissed: boolean) => void;
  /** Where the focus goes on closing, when the page says (the dialog opened for a key that waited). */
  returnFocus: () => HTMLElement | null;
}) {
  // The created key, and what forgets the copy that waits for it to be seen.
  const [created, setCreated] = useState<{ key: CreatedApiKeyView; seen: () => void } | null>(null);
  useWorkEnds<CreatePress, CreatedApiKeyView>(CREATE.key, {
    onSuccess: (key, _, seen) => {
      setCreated({ key, seen });
      onOpen();
    },
  });
  const close = (dismissed: boolean) => {
    created?.seen();
    setCreated(null);
    onClose(dismissed);
  };
  return (
    <Dialog open={open} onOpenChange={(o) => !o && close(true)}>
      <DialogContent onCloseAutoFocus={(e) => focusOn(returnFocus()) && e.preventDefault()}>
        {created ? (
          <CreatedKeyView created={created.key} onCopyFailed={onCopyFailed} onDone={() => close(false)} />
        ) : (
          <CreateKeyForm failure={failure} onPress={onPress} onCancel={() => close(true)} />
        )}
      </DialogContent>
    </Dialog>
  );
}

// One chat-completions request to the box, streamed or not, with the same request as samples.
import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useCopied } from "@/components/console/CopyButton";
import { PageFrame } from "@/components/console/PageFrame";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Field } from "@/components/ui/field";
import { Input } from "@/components/ui/input";
import { Notice } from "@/components/ui/notice";
import { PageHeader } from "@/components/ui/page-header";
import { Select, SelectContent, SelectGroup, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Spinner } from "@/components/ui/spinner";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { Textarea } from "@/components/ui/textarea";
import { boxUrl } from "@/lib/box";
import { compareModelIds, isOwnModel, parseModelList, type ModelOption } from "@/lib/chat/models";
import { boxCurrent } from "@/lib/commands/box";
import { listModels } from "@/lib/commands/chat";
import { errorMessage, friendlyErrorMessage } from "@/lib/errors";
import { focusOn, giveFocusBack } from "@/lib/focus";
import {
  PLACEHOLDER_ENDPOINT,
  anthropicSdkSample,
  buildPlaygroundRequest,
  curlSample,
  fetchSample,
  openAiSdkSample,
  readCompletionAnswer,
  type PlaygroundForm,
} from "./playgroundRules";
import { usePlaygroundRequest } from "./usePlaygroundRequest";
import { useSessionClient } from "@/providers/SessionHome";

function PlaygroundModelOptions({ models }: { models: ModelOption[] }) {
  const own = models.filter(isOwnModel).sort(compareModelIds);
  const others = models.filter((m) => !isOwnModel(m)).sort(compareModelIds);
  const items = (list: ModelOption[]) =>
    list.map((m) => (
      <SelectItem key={m.id} value={m.id}>
        {m.id}
      </SelectItem>
    ));
  if (others.length === 0) return <>{items(own)}</>;
  return (
    <>
      {own.length > 0 && (
        <SelectGroup>
          <div className="px-2 py-1.5 text-xs font-medium text-muted-foreground">Tavro One</div>
          {items(own)}
        </SelectGroup>
      )}
      <SelectGroup>
        <div className="px-2 py-1.5 text-xs font-medium text-muted-foreground">Third-party models</div>
        {items(others)}
      </SelectGroup>
    </>
  );
}

function OnOff({
  id,
  label,
  value,
  onChange,
  disabled,
}: {
  id: string;
  label: string;
  value: boolean;
  onChange: (v: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <Field id={id} label={label}>
      <Select value={value ? "on" : "off"} onValueChange={(v) => onChange(v === "on")} disabled={disabled}>
        <SelectTrigger id={id}>
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="on">On</SelectItem>
          <SelectItem value="off">Off</SelectItem>
        </SelectContent>
      </Select>
    </Field>
  );
}

function SampleTab({ value, text }: { value: string; text: string }) {
  const [copied, copy] = useCopied(1500);
  return (
    <TabsContent value={value} className="space-y-2">
      <div className="flex justify-end">
        <Button variant="outline" size="sm" onClick={() => copy(text)}>
          {copied ? "Copied" : "Copy"}
        </Button>
      </div>
      <pre className="max-h-[28rem] overflow-auto rounded-lg bg-zinc-950 p-4 font-mono text-xs leading-relaxed text-zinc-100">
        {text}
      </pre>
    </TabsContent>
  );
}

export default function PlaygroundPage() {
  const box = useQuery({ queryKey: ["box-current"], queryFn: boxCurrent });
  const [models, setModels] = useState<ModelOption[]>([]);
  const [modelsLoading, setModelsLoading] = useState(true);
  const [modelError, setModelError] = useState<string | null>(null);
  const [form, setForm] = useState<PlaygroundForm>({
    model: "",
    system: "",
    user: "",
    temperature: "0.7",
    maxTokens: "1024",
    thinking: false,
    streaming: true,
  });
  const req = usePlaygroundRequest();
  const s = useSessionClient();
  const set = <K extends keyof PlaygroundForm>(k: K, v: PlaygroundForm[K]) => setForm((f) => ({ ...f, [k]: v }));

  useEffect(() => {
    let live = true;
    listModels(s).then(
      (a) => {
        if (!live) return;
        const list = parseModelList(a);
        setModels(list);
        if (list[0]) setForm((f) => ({ ...f, model: list[0].id }));
        setModelsLoading(false);
      },
      (e) => {
        if (!live) return;
        setModelError(friendlyErrorMessage(errorMessage(e), "Could not load models."));
        setModelsLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [s]);

  const body = useMemo(() => buildPlaygroundRequest(form), [form]);
  const b = box.data;
  const url =
    b && typeof b.scheme === "string" && typeof b.host === "string" && typeof b.port === "number"
      ? boxUrl(b, "/v1/chat/completions")
      : PLACEHOLDER_ENDPOINT;
  const canSend = form.model !== "" && form.user.trim() !== "" && !req.sending && !modelsLoading;

  const shown =
    req.answer !== undefined
      ? readCompletionAnswer(req.answer)
      : { content: req.text, reasoning: req.reasoning, finishReason: null as string | null };
  const hasOutput = req.answer !== undefined || req.text !== "" || req.reasoning !== "";
  const waitingText = form.streaming ? "Waiting for the first token…" : "Waiting for the model…";
  const showStop = req.sending && req.streamed;

  // "Send" stays while a request runs (unavailable, not disabled), so that the focus stays on
  // it; "Stop" stands beside it while an answer streams. When the answer ends (stopped or not)
  // with the focus on "Stop", it goes to the user message, as the chat's Stop gives it to the
  // message box: the person writes the next request there.
  const userMessage = useRef<HTMLTextAreaElement>(null);
  const stopShown = useRef(showStop);
  useEffect(() => {
    const ended = stopShown.current && !showStop;
    stopShown.current = showStop;
    if (ended) return giveFocusBack(() => userMessage.current);
  }, [showStop]);
  const banner = modelError ?? req.error;

  // The result arrives out of sight when the cards stand one above the other: bring it (or
  // the failure, which stands above both cards) into view once, when it first shows.
  const outputRef = useRef<HTMLDivElement>(null);
  const bannerRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const card = outputRef.current;
    const area = card?.closest(".page-scroll");
    if (!hasOutput || !card || !area) return;
    const c = card.getBoundingClientRect();
    const a = area.getBoundingClientRect();
    if (c.top > a.top && c.bottom > a.bottom) card.scrollIntoView({ block: "start" });
  }, [hasOutput]);
  useEffect(() => {
    if (banner) bannerRef.current?.scrollIntoView({ block: "nearest" });
  }, [banner]);

  return (
    // Wide: the two cards fill the page and scroll inside, the request's Send row at its foot.
    // Narrow: one above the other in a page that scrolls, the result brought into view.
    <PageFrame scroll className="lg:min-h-0 lg:flex-1">
      <PageHeader title="Playground" description="Send one request to your Tavro One and see it as code." />
      {banner && (
        <div ref={bannerRef} className="scroll-mt-2">
          <Notice tone="destructive" role="alert">
            {banner}
          </Notice>
        </div>
      )}
      <div className="grid items-start gap-4 lg:min-h-0 lg:flex-1 lg:grid-cols-2 lg:items-stretch">
        <Card className="flex flex-col lg:min-h-0">
          <CardHeader>
            <CardTitle>Request</CardTitle>
          </CardHeader>
          <form
            className="flex min-h-0 flex-1 flex-col"
            onSubmit={(e) => {
              e.preventDefault();
              if (canSend) void req.send(body);
            }}
          >
            {/* Padded inside the scroll area, so focus rings at its edges are not cut. */}
            <div className="@container min-h-0 flex-1 space-y-4 px-5 pt-1 pb-5 lg:overflow-y-auto">
              <Field id="pg-model" label="Model">
                {modelsLoading ? (
                  <p className="text-sm text-muted-foreground">Loading models…</p>
                ) : models.length === 0 ? (
                  <p className="text-sm text-muted-foreground">No models loaded on your Tavro One.</p>
                ) : (
                  <Select value={form.model} onValueChange={(v) => set("model", v)}>
                    <SelectTrigger id="pg-model">
                      <SelectValue placeholder="Select a model" />
                    </SelectTrigger>
                    <SelectContent>
                      <PlaygroundModelOptions models={models} />
                    </SelectContent>
                  </Select>
                )}
              </Field>
              <Field id="pg-system" label="System prompt">
                <Textarea
                  id="pg-system"
                  rows={2}
                  placeholder="Enter instructions for the model"
                  value={form.system}
                  onChange={(e) => set("system", e.target.value)}
                />
              </Field>
              <Field id="pg-user" label="User message">
                <Textarea
                  ref={userMessage}
                  id="pg-user"
                  rows={3}
                  placeholder="Ask the model something…"
                  value={form.user}
                  onChange={(e) => set("user", e.target.value)}
                />
              </Field>
              {/* Two pairs side by side; one row of four where the card is wide enough. */}
              <div className="grid grid-cols-2 gap-3 @md:grid-cols-4">
                <Field id="pg-temp" label="Temperature">
                  <Input
                    id="pg-temp"
                    type="number"
                    step={0.1}
                    placeholder="Enter a temperature"
                    value={form.temperature}
                    onChange={(e) => set("temperature", e.target.value)}
                  />
                </Field>
                <Field id="pg-max" label="Max tokens">
                  <Input
                    id="pg-max"
                    type="number"
                    placeholder="Enter the maximum tokens"
                    value={form.maxTokens}
                    onChange={(e) => set("maxTokens", e.target.value)}
                  />
                </Field>
                <OnOff id="pg-thinking" label="Thinking" value={form.thinking} onChange={(v) => set("thinking", v)} />
                <OnOff
                  id="pg-streaming"
                  label="Streaming"
                  value={form.streaming}
                  onChange={(v) => set("streaming", v)}
                  disabled={req.sending}
                />
              </div>
            </div>
            {/* The card's foot, below the fields rather than over them. */}
            <div className="flex shrink-0 items-center gap-3 border-t px-5 py-4">
              <Button type="submit" busy={req.sending} disabled={!canSend}>
                Send
              </Button>
              {showStop && (
                <Button
                  type="button"
                  variant="outline"
                  onClick={() => {
                    req.stop();
                    // Pressed with the pointer, Stop may never have held the focus.
                    focusOn(userMessage.current);
                  }}
                >
                  Stop
                </Button>
              )}
              {req.sending && req.text === "" && (
                <span className="flex items-center gap-2 text-sm text-muted-foreground">
                  <Spinner /> {waitingText}
                </span>
              )}
            </div>
          </form>
        </Card>
        <Card ref={outputRef} className="min-w-0 scroll-mt-2 lg:min-h-0 lg:overflow-y-auto">
          <CardContent className="pt-5">
            <Tabs defaultValue="response">
              <TabsList>
                <TabsTrigger value="response">Response</TabsTrigger>
                <TabsTrigger value="curl">cURL</TabsTrigger>
                <TabsTrigger value="python">Python</TabsTrigger>
                <TabsTrigger value="anthropic">Anthropic</TabsTrigger>
                <TabsTrigger value="js">JS</TabsTrigger>
              </TabsList>
              <TabsContent value="response" className="space-y-3 pt-3">
                {hasOutput ? (
                  <>
                    <div className="space-y-2 rounded-lg border bg-muted/40 p-4 text-sm" aria-label="Answer">
                      {shown.reasoning !== "" && (
                        <details>
                          <summary className="cursor-pointer text-muted-foreground">Thinking</summary>
                          <p className="mt-1 whitespace-pre-wrap text-muted-foreground">{shown.reasoning}</p>
                        </details>
                      )}
                      {shown.content !== "" ? (
                        <p className="whitespace-pre-wrap">{shown.content}</p>
                      ) : req.sending ? (
                        <span className="flex items-center gap-2 text-muted-foreground">
                          <Spinner /> Thinking…
                        </span>
                      ) : (
                        <p className="text-muted-foreground">The model returned no content.</p>
                      )}
                      {shown.content === "" && shown.finishReason === "length" && (
                        <p className="text-muted-foreground">
                          The token budget ran out before the model answered. Raise <strong>Max tokens</strong> -
                          thinking and answer share the same budget.
                        </p>
                      )}
                    </div>
                    {req.answer !== undefined ? (
                      <details>
                        <summary className="cursor-pointer text-sm text-muted-foreground">Raw response</summary>
                        <pre className="mt-2 max-h-80 overflow-auto rounded-lg bg-muted p-3 font-mono text-xs">
                          {JSON.stringify(req.answer, null, 2)}
                        </pre>
                      </details>
                    ) : (
                      <p className="text-xs text-muted-foreground">
                        Streamed as server-sent events. Turn Streaming off to see the single JSON body.
                      </p>
                    )}
                  </>
                ) : (
                  <p className="py-8 text-center text-sm text-muted-foreground">
                    {req.sending ? waitingText : "Send a request to see the result."}
                  </p>
                )}
              </TabsContent>
              <SampleTab value="curl" text={curlSample(url, body)} />
              <SampleTab value="python" text={openAiSdkSample(url, body)} />
              <SampleTab value="anthropic" text={anthropicSdkSample(url, body)} />
              <SampleTab value="js" text={fetchSample(url, body)} />
            </Tabs>
          </CardContent>
        </Card>
      </div>
    </PageFrame>
  );
}

import { useEffect, useRef, type RefObject } from "react";
import { ChevronDown, ChevronUp, RefreshCw } from "lucide-react";
import { useFocusAfterFailure } from "@/hooks/useFocusAfterFailure";
import { Button } from "@/components/ui/button";
import { FailureDetails, FieldError, fieldErrorProps } from "@/components/ui/notice";
import { BusyLabel, Spinner } from "@/components/ui/spinner";
import { boxKey } from "@/lib/box";
import { focusIsFree } from "@/lib/focus";
import { DiscoveredBoxItem } from "./DiscoveredBoxItem";
import { DashedPanel, SectionLabel } from "./parts";
import type { BoxConnectFlow } from "@/components/connect/useBoxConnect";

/** Boxes found on the local network, "Scan again" and "Connect". */
export function DiscoveryPanel({
  flow,
  scanRef,
}: {
  flow: BoxConnectFlow;
  scanRef: RefObject<HTMLButtonElement | null>;
}) {
  const { state, dispatch, busy, scanning } = flow;
  const { discovered, selectedKey, showAllDiscovered, error } = state;
  const connectRef = useRef<HTMLButtonElement>(null);
  useFocusAfterFailure(error?.place === "discovered" ? state.failures : 0, connectRef);
  // Back from the certificate of the picked box: its "Connect" takes the focus again.
  useEffect(() => {
    if (focusIsFree() && flow.state.selectedKey) connectRef.current?.focus();
    // Only when the panel is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const visible = showAllDiscovered ? discovered : discovered.slice(0, 3);
  const hiddenCount = discovered.length - 3;
  const scanError = state.scanFailure;
  const connectError = error?.place === "discovered" ? error.text : null;
  // While the panel shows its own spinner, the button does not add a second one.
  const panelSpins = scanning && discovered.length === 0;
  // With the address form open, its own "Connect" is the only one.
  const showConnect = discovered.length > 0 && !state.manualOpen;
  const needsSelection = !selectedKey && !busy && !scanning;

  let list;
  if (panelSpins) {
    list = (
      <DashedPanel>
        <span className="inline-flex items-center gap-2" role="status">
          <Spinner /> Searching for boxes…
        </span>
      </DashedPanel>
    );
  } else if (scanError) {
    list = (
      <DashedPanel>
        <p className="text-foreground" role="alert">
          {scanError.text}
        </p>
        <p>Scan again, or enter its address below.</p>
        <FailureDetails detail={scanError.detail} className="mt-2 text-left [&>summary]:text-center" />
      </DashedPanel>
    );
  } else if (discovered.length === 0) {
    list = (
      <DashedPanel>
        <p>No Tavro Ones found on this network.</p>
        <p>Try scanning again, or enter an address below.</p>
      </DashedPanel>
    );
  } else {
    list = (
      <div className="space-y-2">
        {visible.map((item) => (
          <DiscoveredBoxItem
            key={boxKey(item)}
            item={item}
            selected={selectedKey === boxKey(item)}
            onSelect={flow.select}
          />
        ))}
        {hiddenCount > 0 && (
          <button
            type="button"
            className="flex w-full cursor-pointer items-center justify-center gap-1 rounded-md py-1 text-xs text-muted-foreground hover:text-foreground"
            aria-expanded={showAllDiscovered}
            onClick={() => dispatch({ type: "set", patch: { showAllDiscovered: !showAllDiscovered } })}
          >
            {showAllDiscovered ? (
              <>
                Show fewer <ChevronUp className="size-3.5" aria-hidden />
              </>
            ) : (
              <>
                More networks ({hiddenCount}) <ChevronDown className="size-3.5" aria-hidden />
              </>
            )}
          </button>
        )}
      </div>
    );
  }

  return (
    <section aria-label="Boxes on this network" className="space-y-3">
      <div>
        {state.recents.length > 0 && <SectionLabel>On this network</SectionLabel>}
        {list}
      </div>
      <div className="flex gap-2">
        <Button
          ref={scanRef}
          variant="outline"
          // A scan keeps the focus on its button; a connect elsewhere disables it.
          busy={scanning}
          disabled={busy}
          className="flex-1"
          onClick={() => {
            if (!scanning && !busy) void flow.scan();
          }}
        >
          {scanning ? (
            <>{!panelSpins && <Spinner />} Scanning…</>
          ) : (
            <>
              <RefreshCw aria-hidden /> Scan again
            </>
          )}
        </Button>
        {showConnect && (
          <Button
            ref={connectRef}
            busy={busy}
            disabled={!selectedKey || scanning}
            className="flex-1"
            onClick={flow.connectSelected}
            {...fieldErrorProps("discovered-error", connectError, needsSelection && "select-hint")}
          >
            <BusyLabel busy={busy} busyText="Connecting…">
              Connect
            </BusyLabel>
          </Button>
        )}
      </div>
      {showConnect && needsSelection && (
        <p id="select-hint" className="text-right text-xs text-muted-foreground">
          Select a box above to connect.
        </p>
      )}
      <FieldError id="discovered-error">{connectError}</FieldError>
    </section>
  );
}

import { cn } from "@/lib/utils";
import { Button } from "./button";
import { Input } from "./input";

/** A value to copy: read-only (a click selects it all) with its "Copy" button, "Copied!" after a copy. */
export function CopyField({
  id,
  value,
  copied,
  onCopy,
  className,
  buttonClassName,
}: {
  id: string;
  value: string;
  copied: boolean;
  onCopy: () => void;
  className?: string;
  buttonClassName?: string;
}) {
  return (
    <div className="flex gap-2">
      <Input
        id={id}
        readOnly
        value={value}
        className={cn("font-mono", className)}
        onClick={(e) => e.currentTarget.select()}
      />
      <Button variant="outline" className={buttonClassName} onClick={onCopy}>
        {copied ? "Copied!" : "Copy"}
      </Button>
    </div>
  );
}

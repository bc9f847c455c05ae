import { createContext, useContext } from "react";
import type { Source } from "@/lib/chat/prepare";

/** The sources of the message being drawn, by address, for citation hover cards. */
export const SourcesContext = createContext<ReadonlyMap<string, Source>>(new Map());
export const useSourceFor = (url: string) => useContext(SourcesContext).get(url);

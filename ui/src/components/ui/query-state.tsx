// A loaded list's place on a page: its placeholder, a destructive notice, its empty state, or the list.
import type * as React from "react";
import { Notice } from "./notice";

export interface QueryLike<T> {
  isPending: boolean;
  isError: boolean;
  error: unknown;
  data: T | undefined;
}

export function QueryState<T>({
  query,
  loading,
  errorText,
  isEmpty,
  empty,
  children,
}: {
  query: QueryLike<T>;
  loading: React.ReactNode;
  /** The notice's text for the query's error. */
  errorText: (error: unknown) => string;
  isEmpty?: (data: T) => boolean;
  empty?: React.ReactNode;
  children: (data: T) => React.ReactNode;
}) {
  if (query.isError)
    return (
      <Notice tone="destructive" role="alert">
        {errorText(query.error)}
      </Notice>
    );
  if (query.isPending || query.data === undefined) return <>{loading}</>;
  if (isEmpty?.(query.data)) return <>{empty}</>;
  return <>{children(query.data)}</>;
}

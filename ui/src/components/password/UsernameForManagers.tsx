/** A hidden account name, so password managers file the new password under it. */
export function UsernameForManagers({ value }: { value: string }) {
  return (
    <input
      type="text"
      name="username"
      autoComplete="username"
      value={value}
      readOnly
      hidden
      aria-hidden
      tabIndex={-1}
    />
  );
}

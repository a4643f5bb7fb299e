/** Stands in the content area for a navigation entry whose screen is not in this build. */
export function NotBuilt({ label }: { label: string }) {
  return (
    <div className="not-built">
      <h1>{label}</h1>
      <div className="sub">This screen is not part of this build yet.</div>
    </div>
  );
}

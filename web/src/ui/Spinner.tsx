export function Spinner({ label = "Yükleniyor" }: { label?: string }) {
  return (
    <div className="flex h-full w-full items-center justify-center" role="status" aria-label={label}>
      <span className="zelt-spinner" />
    </div>
  );
}

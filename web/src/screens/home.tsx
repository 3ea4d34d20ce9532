// The chat home, shown on "/dashboard". The chat's own screen takes this
// module's place.
export default function Home({ firstName }: { firstName: string }) {
  return (
    <section className="flex h-full flex-col items-center justify-center gap-2" data-testid="home">
      <h1 className="font-serif text-3xl">{firstName ? `Merhaba, ${firstName}` : "Merhaba"}</h1>
      <p className="text-sm text-(--zelt-label)">Bugün hangi hukuki soruyla başlayalım?</p>
    </section>
  );
}

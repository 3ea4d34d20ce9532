import type { ReactNode } from "react";

// The frame of a screen whose own content is still to come: its title and a
// calm note, so the route, its chunk and the frame around it work today.
export function ScreenPlaceholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="mx-auto flex max-w-3xl flex-col gap-3 px-8 py-10" data-screen={title}>
      <h1 className="font-serif text-2xl text-(--color-foreground)">{title}</h1>
      <p className="text-sm text-(--zelt-label)">Bu ekran yakında burada olacak.</p>
      {children}
    </section>
  );
}

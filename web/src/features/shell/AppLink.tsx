import type { AnchorHTMLAttributes, MouseEvent } from "react";

import { useRouterStore } from "../../services/router";

type Props = AnchorHTMLAttributes<HTMLAnchorElement> & { href: string; prefetch?: boolean };

// An in-app link: a real anchor (so it reads and copies as one) whose click
// navigates in the app.
export function AppLink({ href, onClick, prefetch: _prefetch, children, ...rest }: Props) {
  const navigate = useRouterStore((s) => s.navigate);
  const click = (e: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(e);
    if (e.defaultPrevented) return;
    e.preventDefault();
    navigate(href);
  };
  return (
    <a href={href} onClick={click} {...rest}>
      {children}
    </a>
  );
}

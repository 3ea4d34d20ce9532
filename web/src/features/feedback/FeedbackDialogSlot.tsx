// Where the sidebar places the feedback dialog: its code loads the first
// time it opens, so it never weighs on the page's start.
import { lazy, Suspense } from "react";

import { useFeedbackDialogStore } from "./store";

const FeedbackDialog = lazy(() => import("./FeedbackDialog"));

export function FeedbackDialogSlot() {
  const open = useFeedbackDialogStore((s) => s.open);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <FeedbackDialog />
    </Suspense>
  );
}

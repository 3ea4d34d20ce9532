import { use } from "react";

import { ArchiveScreen } from "../features/reports/ArchiveScreen";

export default function Screen({ params }: { params: Promise<{ type: string }> }) {
  const { type } = use(params);
  return <ArchiveScreen key={type} type={type} />;
}

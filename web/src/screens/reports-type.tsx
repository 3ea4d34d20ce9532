import { useEffect, useState } from "react";

import { REPORT_TYPES } from "../features/shell/reportTypes";
import { ScreenPlaceholder } from "../ui/ScreenPlaceholder";

export default function Screen({ params }: { params: Promise<{ type: string }> }) {
  const [type, setType] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void params.then((p) => live && setType(p.type));
    return () => {
      live = false;
    };
  }, [params]);
  return <ScreenPlaceholder title={REPORT_TYPES.find((t) => t.type === type)?.label ?? "Raporlar"} />;
}

import { useCaseFileRoute } from "../services/router";
import { ScreenPlaceholder } from "../ui/ScreenPlaceholder";

export default function Screen() {
  const { id } = useCaseFileRoute();
  return <ScreenPlaceholder title={`Dosya ${id ?? ""}`.trim()} />;
}

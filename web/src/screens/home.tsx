// The chat home, shown on "/dashboard": the chat with the right column of
// previews and sources beside it.
import { wireChat } from "../features/shell/chatWiring";
import { RightPane } from "../features/rightpane";

wireChat();

export default function Home({ firstName }: { firstName: string }) {
  return (
    <section className="h-full" data-testid="home">
      <RightPane displayName={firstName} />
    </section>
  );
}

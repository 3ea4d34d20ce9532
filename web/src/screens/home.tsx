// The chat home, shown on "/dashboard": the desktop layout of the chat view.
import { ChatView } from "../features/chat";
import { wireChat } from "../features/shell/chatWiring";

wireChat();

export default function Home({ firstName }: { firstName: string }) {
  return (
    <section className="h-full" data-testid="home">
      <ChatView zelt displayName={firstName} />
    </section>
  );
}

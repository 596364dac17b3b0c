// The starters as an empty chat and the new chat show them.
import { useQuery } from "@tanstack/react-query";
import { profileQuery, suggestionsQuery } from "../../api";
import { ASK_LINE, greetingLine, starters, suggestionsOf, type Starter } from "./texts";
import "./starters.css";

const str = (v: unknown) => (typeof v === "string" ? v : "");

// The starters as an empty chat shows them, with the user's greeting and the
// cloud's suggestions.
export function ChatStarters({ onPick }: { onPick: (prompt: string) => void }) {
  const profile = useQuery(profileQuery()).data;
  const suggestions = suggestionsOf(useQuery(suggestionsQuery()).data);
  const greet = greetingLine(new Date().getHours(), str(profile?.displayName));
  return <Starters greet={greet} suggestions={suggestions} onPick={onPick} />;
}

// The empty new chat: the greeting, the question and up to four starters.
export function Starters({
  greet,
  suggestions,
  onPick,
}: {
  greet: string;
  suggestions: Starter[];
  onPick: (prompt: string) => void;
}) {
  return (
    <div className="home-starters">
      <div className="f-title">{greet}</div>
      <p className="c-muted">{ASK_LINE}</p>
      <div className="home-chips">
        {starters(suggestions).map((s) => (
          <button
            key={s.title}
            type="button"
            className="home-chip ring"
            title={s.prompt}
            onClick={() => onPick(s.prompt)}
          >
            {s.title}
          </button>
        ))}
      </div>
    </div>
  );
}

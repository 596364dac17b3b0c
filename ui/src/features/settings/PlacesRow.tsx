// Under the places module: clearing what is known of where the user is.
import { useState } from "react";
import { deleteLocationData } from "../../api";
import { Button, Dialog, errorMessage } from "../../kit";
import { SettingsRow, write } from "./parts";

export function PlacesRow() {
  const [asking, setAsking] = useState(false);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const clear = async () => {
    setAsking(false);
    setRunning(true);
    try {
      await write(deleteLocationData, undefined);
      setResult({ ok: true, text: "清空了" });
    } catch (e) {
      setResult({ ok: false, text: `没清掉：${errorMessage(e)}` });
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="settings-indent">
      <SettingsRow
        title="清空位置记录"
        subtitle={result?.text ?? "现在的位置、停留记录、还没认的常去地方。记下的地点留着"}
        tone={result ? (result.ok ? "var(--ok)" : "var(--danger)") : undefined}
      >
        <Button kind="secondary" small disabled={running} onClick={() => setAsking(true)}>
          {running ? "正在清…" : "清空"}
        </Button>
      </SettingsRow>
      {asking && (
        <Dialog
          title="清空位置记录？"
          subtitle="Tovix 知道的你现在在哪、停留记录、还没认的常去地方全部删掉，不能恢复。记下的地点留着。"
          width={400}
          onClose={() => setAsking(false)}
          buttons={
            <>
              <Button onClick={() => setAsking(false)}>取消</Button>
              <Button kind="danger" onClick={() => void clear()}>
                清空
              </Button>
            </>
          }
        />
      )}
    </div>
  );
}

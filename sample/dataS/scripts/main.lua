-- The sample game: logs its start, each update and each draw through the engine's print,
-- reads the engine's constant tables, calls bound functions, times its run with an interval
-- timer and ends itself after a few frames.

local framesLeft = 5
local runTimer = -1

function init(commandLine)
    print("Sample game: init with '" .. tostring(commandLine) .. "'")
    print(string.format("Sample game: FileAccess.READ = %d, RenderText.DEFAULT_LINE_HEIGHT_SCALE = %.9g",
        FileAccess.READ, RenderText.DEFAULT_LINE_HEIGHT_SCALE))
    print(string.format("Sample game: bitAND(%d, %d) = %d", 0x0C, 0x0A, bitAND(0x0C, 0x0A)))
    print("Sample game: engine revision " .. getEngineRevision() .. ", started " .. getDate("%Y-%m-%d %H:%M"))
    runTimer = openIntervalTimer()
    return true
end

function update(dt)
    print(string.format("Sample game: update %.3f ms", dt))
    framesLeft = framesLeft - 1
    if framesLeft <= 0 then
        print(string.format("Sample game: ran for %.0f ms", readIntervalTimerMs(runTimer)))
        closeIntervalTimer(runTimer)
        requestExit()
    end
end

function draw()
    print("Sample game: draw")
end

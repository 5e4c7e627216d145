-- The sample game: logs its start, each update and each draw through the engine's print,
-- reads the engine's constant tables, calls a bound function, and ends itself after a few
-- frames.

local framesLeft = 5

function init(commandLine)
    print("Sample game: init with '" .. tostring(commandLine) .. "'")
    print(string.format("Sample game: FileAccess.READ = %d, RenderText.DEFAULT_LINE_HEIGHT_SCALE = %.9g",
        FileAccess.READ, RenderText.DEFAULT_LINE_HEIGHT_SCALE))
    print(string.format("Sample game: bitAND(%d, %d) = %d", 0x0C, 0x0A, bitAND(0x0C, 0x0A)))
    return true
end

function update(dt)
    print(string.format("Sample game: update %.3f ms", dt))
    framesLeft = framesLeft - 1
    if framesLeft <= 0 and requestExit ~= nil then
        requestExit()
    end
end

function draw()
    print("Sample game: draw")
end
